#pragma once
// How the main window and its browsers draw. With a hardware OpenGL driver
// they compose through OpenGL. With a software rasteriser (a machine without
// a graphics card, a virtual display) OpenGL only emulates a GPU on the CPU,
// at several times the cost of drawing in software directly: then the
// browsers and the window draw in software. A machine without a GPU device
// node (/dev/dri/renderD*, /dev/nvidia*) is taken to have no GPU.
namespace vw {

// Decides once: before the QApplication exists (it sets the display's GL
// integration), before any window or browser.
// VORN_RENDER=gl or =software overrides the choice (for measuring both).
void ChooseRenderPath();
// After the QApplication exists: takes back what only its display connection needed.
void DisplayOpened();
bool SoftwareRendering();

} // namespace vw
