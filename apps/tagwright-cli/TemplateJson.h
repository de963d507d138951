// A template record as one JSON object whose keys are the record's field names.
#pragma once

#include "labelPrintRec.h"

#include <string>

std::string TemplateJson(const TLabelRec& rec);
