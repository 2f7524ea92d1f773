#pragma once
// The ports in core that this layer serves in every mode of the program.
namespace app {

// Installs the action starter (the action pipeline without a confirmation
// text); at the program's start, before any mode runs.
void install_ports();

}  // namespace app
