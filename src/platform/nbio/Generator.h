#pragma once
// Valid templates for demo sites and tests: the same fingers, sizes and bytes
// for the same (fingers, seed), on every platform.
#include "TemplateText.h"

namespace nbio {

// fingers must be 1 to 10; outside that range the template is empty.
Template generateTemplate(int fingers, quint32 seed);
// The template's stored text; "" when fingers is outside 1 to 10.
QString generateTemplateText(int fingers, quint32 seed);

} // namespace nbio
