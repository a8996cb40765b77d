#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace trevanto::platform {

// The application icon, or nullptr when the system cannot draw it.
GdkPixbuf* load_app_icon();

}  // namespace trevanto::platform
