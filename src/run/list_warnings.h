#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace badmark {

class DeferredLines;
enum class ListEncoding;
struct Resolution;

// What the encoding of the list `label` calls for: a warning of a UTF-8
// byte order mark passed over, or, for UTF-16, which would match nothing,
// the refusal of the run. True when refused.
bool tellListEncoding(std::string_view label, ListEncoding encoding,
                      DeferredLines& warnings, DeferredLines& refusals);
// A list that holds no line, which makes the run do nothing.
void warnEmptyList(std::string_view label, DeferredLines& out);

// A line of "MSGBASES" that holds an LF.
void warnBaseLine(std::int32_t lineNumber, const std::string& line,
                  DeferredLines& out);
// Why `name` led to no file: to `warnings` when the reason is worth
// telling (several entries matched, its drive or the working directory has
// no mapping); to `diagnostics`, unless that warning has said it all, every
// host path looked for or, with `reason`, why the search was refused.
void tellNotFound(std::string_view source, const std::string& name,
                  const Resolution& found, const std::string& reason,
                  DeferredLines& warnings, DeferredLines& diagnostics);

}  // namespace badmark
