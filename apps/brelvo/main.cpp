// brelvo: the desktop window (GTK 3 and WebKitGTK 4.1) over brelvo_core.
#include "desktop/gtk/desktop_app.h"
#include "platform/build_memory.h"
#include "platform/web_view_painting.h"

int main(int argc, char** argv) {
  brelvo::platform::keep_build_memory_mapped();
  brelvo::platform::choose_web_view_painting();
  return brelvo::gtk::run_desktop_app(argc, argv);
}
