// What assistive technology (screen readers, AT-SPI) is told about our own
// controls; Qt's widgets speak for themselves.
//
//   CMainWnd     a window named by its title ("Retrivo")
//   COptionCard  a radio button named by its title, with a "Press" action
#pragma once

namespace retrivo::app {

// Installs the interfaces (once per process, before the first window).
void InstallAccessibility();

}  // namespace retrivo::app
