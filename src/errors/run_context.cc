/*
 * Holds the single run context, built on the first call.
 */
#include "errors/run_context.h"

namespace badmark {

RunContext& runContext() {
  static RunContext context;
  return context;
}

}  // namespace badmark
