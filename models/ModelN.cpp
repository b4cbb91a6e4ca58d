#include "models/ModelFunctions.h"

namespace kevo::model_functions {
void NConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void NGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
}  // namespace kevo::model_functions
