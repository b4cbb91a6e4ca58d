#include "models/ModelFunctions.h"

namespace kevo::model_functions {
void CConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void CGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
void MConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void MGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
void OConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void OGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
void DConcentration(const ModelInputs&, const ParameterVector&, const ModelPoint&, ScanState&,
                    ModelOutput&) {}
void DGradient(const ModelInputs&, const ParameterVector&, const ModelPoint&, const ScanState&,
               ModelOutput&) {}
}  // namespace kevo::model_functions
