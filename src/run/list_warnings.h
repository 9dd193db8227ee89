#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace badmark {

class DeferredLines;
struct Resolution;

// A line of "MSGBASES" that holds an LF.
void warnBaseLine(std::int32_t lineNumber, const std::string& line,
                  DeferredLines& out);
// Why `name` led to no file, when the reason is worth telling: several
// entries matched, or its drive has no mapping. Otherwise adds nothing.
void warnResolution(std::string_view source, const std::string& name,
                    const Resolution& found, DeferredLines& out);
// The diagnostic of a name that led to no file: every host path looked
// for, or why the search was refused. Adds nothing when warnResolution has
// told why already.
void diagnoseMissing(std::string_view source, const std::string& name,
                     const Resolution& found, const std::string& reason,
                     DeferredLines& out);

}  // namespace badmark
