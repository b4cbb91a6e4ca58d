// The models' concentration and gradient functions (called through the dispatch in
// Catalogue.h).
#pragma once

#include "models/Catalogue.h"

namespace kevo::model_functions {

using Concentration = void (*)(const ModelInputs&, const ParameterVector&, const ModelPoint&,
                               ScanState&, ModelOutput&);
using Gradient = void (*)(const ModelInputs&, const ParameterVector&, const ModelPoint&,
                          const ScanState&, ModelOutput&);

// Pastes a model letter into two names, so H yields HConcentration and HGradient. Both signatures
// must stay equal to the Concentration and Gradient pointer types above, or the functions no
// longer fit such pointers. Only the concentration function can write to the ScanState; the
// gradient function gets it const.
#define KEVO_DECLARE_MODEL(L)                                                                  \
  void L##Concentration(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt, \
                        ScanState& st, ModelOutput& out);                                      \
  void L##Gradient(const ModelInputs& in, const ParameterVector& p, const ModelPoint& pt,      \
                   const ScanState& st, ModelOutput& out);
// The #undef after the list keeps the macro out of the including sources.
KEVO_DECLARE_MODEL(H)
KEVO_DECLARE_MODEL(P)
KEVO_DECLARE_MODEL(S)
KEVO_DECLARE_MODEL(R)
KEVO_DECLARE_MODEL(N)
KEVO_DECLARE_MODEL(C)
KEVO_DECLARE_MODEL(M)
KEVO_DECLARE_MODEL(O)
KEVO_DECLARE_MODEL(D)
KEVO_DECLARE_MODEL(L)
#undef KEVO_DECLARE_MODEL

}  // namespace kevo::model_functions
