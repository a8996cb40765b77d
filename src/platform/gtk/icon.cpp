/*
 * Gives the window icon as a pixbuf, rendered from the SVG text embedded here through a
 * GdkPixbufLoader. It returns nullptr when no SVG loader exists or writing or closing fails. The
 * caller receives its own reference and must release it, as make_window does.
 */
#include "platform/gtk/icon.hpp"

#include <string_view>

namespace trevanto::platform {

namespace {

// Same drawing as packaging/desktop/trevanto.svg, which the desktop entry installs.
constexpr std::string_view kIconSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#1f4e79"/>
      <stop offset="1" stop-color="#0f2a44"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="240" height="240" rx="56" fill="url(#bg)"/>
  <path d="M40 196 L96 120 L128 158 L160 112 L216 196 Z" fill="#c98b2b"/>
  <rect x="68" y="56" width="120" height="24" rx="8" fill="#ffffff"/>
  <rect x="116" y="56" width="24" height="96" rx="8" fill="#ffffff"/>
</svg>)svg";

}  // namespace

GdkPixbuf* load_app_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kIconSvg.data()),
                              kIconSvg.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* icon = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it built and frees it with itself, so this extra reference keeps
  // the icon alive for the caller.
  if (icon) g_object_ref(icon);
  g_object_unref(loader);
  return icon;
}

}  // namespace trevanto::platform
