#include "frontends/XErrors.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace kevo {
namespace {

int ReportAndGoOn(Display* display, XErrorEvent* error) {
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  std::fprintf(stderr, "kevo: the X server refused a request (%s, request %d); going on\n", text,
               static_cast<int>(error->request_code));
  return 0;
}

}  // namespace

void KeepXErrorsFromEndingTheProgram() {
  // SDL reaches the same libX11, whose handler is one for the whole process.
  XSetErrorHandler(ReportAndGoOn);
}

}  // namespace kevo
