#pragma once
// Text from configuration files and the network that goes into the page's
// markup or script is escaped for the place it lands in, so it can never
// end the attribute, the string or the element it stands in.

#include "Base/Text/String.h"

namespace zm::utils {

// For element text and quoted attribute values: & < > " ' become entities.
String EscapeHtml(const String& text);

// For the inside of a quoted script string: everything but letters, digits
// and a few harmless marks becomes \uXXXX, so the result is also safe inside
// an HTML attribute.
String EscapeScriptString(const String& text);

}  // namespace zm::utils
