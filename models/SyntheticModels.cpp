#include "models/ModelFunctions.h"

namespace kevo::model_functions {
void HConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void HGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
void PConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void PGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
void SConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void SGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
void RConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void RGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
}  // namespace kevo::model_functions
