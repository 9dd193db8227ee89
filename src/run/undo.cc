#include "run/undo.h"

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "journal/undo.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/options.h"
#include "run/run_files.h"

namespace badmark {

void runUndo(const Options& options, Console& console) {
  RunContext& run = runContext();
  run.quiet = options.quiet;
  // Set first, so that an undo that ends early still says what it did.
  UndoFigures figures;
  if (options.summary) {
    run.lastLine = [&figures](int status) { return figures.line(status); };
  }
  console.clearScreen();
  UndoRequest request;
  request.dryRun = options.dryRun;
  request.names = options.undoNames;
  request.wait = options.lockWait();
  request.arguments = options.arguments;
  request.findFiles = [&] {
    return findRunFiles(options, sys().currentDirectory().value);
  };
  request.restored = [&](std::string_view base, std::int32_t message) {
    console.printText("restored:", Separator::NONE);
    console.printText(base, Separator::ZONE);
    console.printNumber(message, Separator::END_LINE);
  };
  undoJournal(*options.undo, request, figures);
  endRun(figures.leftAlone > 0 || figures.damaged || figures.leftLonger
             ? EXIT_UNDO_INCOMPLETE
             : EXIT_COMPLETE);
}

}  // namespace badmark
