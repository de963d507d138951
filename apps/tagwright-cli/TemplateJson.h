// A template record as one JSON object whose keys are the record's field names;
// a barcode item of another symbology than Code 128 adds the keys of its
// symbology (CodeType, and WideRatio, CheckDigit or QrLevel as it takes them).
#pragma once

#include "labelPrintRec.h"

#include <string>

std::string TemplateJson(const TLabelRec& rec);
