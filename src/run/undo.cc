/*
 * Carries out an undo: the options become a request with two callbacks, the journal code works
 * through it, and the run ends with a status chosen from the outcome. One figures object links the
 * steps: the undo fills it, the end-of-run writer turns it into the summary line, and the final
 * status is read from it.
 */
#include "run/undo.h"

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "journal/undo.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/options.h"
#include "run/run_files.h"

namespace badmark {
namespace {

// An undo's part of the end of the run: with --summary, its figures.
class UndoEnd final : public EndOfRunWriter {
 public:
  UndoEnd(const UndoFigures& figures, const Options& options)
      : figures_(figures), summary_(options.summary), quiet_(options.quiet) {}

  std::optional<std::string> lastLine(int status) override {
    if (!summary_) return std::nullopt;
    return figures_.line(status);
  }
  bool quiet() const override { return quiet_; }

 private:
  // Held by reference, so the last line shows the counts as they stand when the run ends, not as
  // they were at construction.
  const UndoFigures& figures_;
  const bool summary_;
  const bool quiet_;
};

}  // namespace

void runUndo(const Options& options, Console& console) {
  // Set first, so that an undo that ends early still says what it did.
  UndoFigures figures;
  UndoEnd end(figures, options);
  const EndOfRunRegistration registered(end);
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
