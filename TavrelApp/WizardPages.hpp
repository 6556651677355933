#pragma once
// The review and done pages of the swap wizard, handed to the swap view.

namespace corvane {

// Registers the review and done pages with the swap view; more than one call changes nothing.
void installWizardPages();

}  // namespace corvane
