/*
 * Hands the swap view one factory each for the review and done steps; either one builds its page
 * from the host and session it is given.
 */
#include "TavrelApp/WizardPages.hpp"

#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/views/SwapView.hpp"

namespace corvane {

void installWizardPages() {
    SwapView::setPageMaker(SwapSession::Step::review,
                           [](SwapSession* session, SessionHost* host) -> QWidget* { return new ReviewStep(*host, *session); });
    SwapView::setPageMaker(SwapSession::Step::done,
                           [](SwapSession* session, SessionHost* host) -> QWidget* { return new DoneStep(*host, *session); });
}

}  // namespace corvane
