// The few things wx leaves to GTK and its theme. The layouts give Windows
// sizes (a 22-pixel drop-down list, 10-pixel buttons), smaller than the theme's
// minimums; the theme's padding would clip the text of such controls, so our
// controls carry a style class that takes the padding and minimums away.
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <wx/wx.h>

#include <algorithm>

#include "platform/wx/wx_backend.h"

namespace torvane::platform::wx::gtk {

namespace {

constexpr const char* kCompactClass = "torvane-compact";

constexpr const char* kCompactCss = R"css(
.torvane-compact { min-height: 0; min-width: 0; }
button.torvane-compact { padding: 0 2px; border-radius: 2px; }
button.torvane-compact:focus { outline-style: solid; outline-width: 1px; outline-color: @theme_selected_bg_color; outline-offset: -2px; }
combobox.torvane-compact button, combobox.torvane-compact entry { min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }
combobox.torvane-compact button { padding-left: 4px; padding-right: 2px; }
combobox.torvane-compact entry { padding-left: 3px; padding-right: 3px; }
combobox.torvane-compact arrow { min-width: 12px; min-height: 12px; }
entry.torvane-compact { padding: 0 3px; }
checkbutton.torvane-compact { padding: 0; }
checkbutton.torvane-compact check { margin: 0 4px 0 0; min-width: 13px; min-height: 13px; }
checkbutton.torvane-compact label { margin-top: -1px; margin-bottom: -1px; }
notebook.torvane-compact tab { min-height: 0; padding: 3px 8px; }
)css";

GtkWidget* Widget(wxWindow* window) { return window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr; }

} // namespace

void InstallCompactStyle() {
    static bool installed = false;
    GdkScreen* screen = gdk_screen_get_default();
    if (installed || !screen) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kCompactCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    installed = true;
}

void MarkCompact(wxWindow* window) {
    if (GtkWidget* w = Widget(window)) gtk_style_context_add_class(gtk_widget_get_style_context(w), kCompactClass);
}

void HideScrollBars(wxWindow* memo) {
    GtkWidget* w = Widget(memo);
    // External: no bar is drawn, yet the text still scrolls, so the newest
    // line can be brought into view.
    if (!w || !GTK_IS_SCROLLED_WINDOW(w)) return;
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_NEVER, GTK_POLICY_EXTERNAL);
    // A little room on the left, as a Windows text box has.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w)); child && GTK_IS_TEXT_VIEW(child))
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(child), 2);
}

void TabMovesOn(wxWindow* memo) {
    GtkWidget* w = Widget(memo);
    if (!w || !GTK_IS_SCROLLED_WINDOW(w)) return;
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w)); child && GTK_IS_TEXT_VIEW(child))
        gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(child), FALSE);
}

void ScrollToEnd(wxWindow* memo) {
    GtkWidget* w = Widget(memo);
    if (!w || !GTK_IS_SCROLLED_WINDOW(w)) return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (!child || !GTK_IS_TEXT_VIEW(child)) return;
    GtkTextView* view = GTK_TEXT_VIEW(child);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "torvane-end");
    if (!mark) mark = gtk_text_buffer_create_mark(buffer, "torvane-end", &end, FALSE);
    else gtk_text_buffer_move_mark(buffer, mark, &end);
    gtk_text_view_scroll_mark_onscreen(view, mark);
}

namespace {

constexpr const char* kPlaceKey = "torvane-place";

// A window manager places a window as it sees fit when it maps it (openbox
// put a second dialog at the screen's corner): once mapped, the window is
// moved where it belongs again.
gboolean MovedWhenMapped(GtkWidget* w, GdkEvent*, gpointer) {
    if (const auto* at = static_cast<const int*>(g_object_get_data(G_OBJECT(w), kPlaceKey)))
        gtk_window_move(GTK_WINDOW(w), at[0], at[1]);
    return FALSE;
}

// Once mapped, at the size the dialog chose for itself: smaller where the
// screen is smaller, and moved so that it lies inside.
gboolean FittedWhenMapped(GtkWidget* w, GdkEvent*, gpointer) {
    GdkDisplay* display = gtk_widget_get_display(w);
    GdkWindow* window = gtk_widget_get_window(w);
    GdkMonitor* monitor = display && window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (!monitor) return FALSE;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    GdkRectangle frame;
    gdk_window_get_frame_extents(window, &frame);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    // The frame a window manager adds around the client area.
    const int extraW = std::max(frame.width - width, 0), extraH = std::max(frame.height - height, 0);
    const int fitW = std::min(width, area.width - extraW), fitH = std::min(height, area.height - extraH);
    if (fitW != width || fitH != height) gtk_window_resize(GTK_WINDOW(w), fitW, fitH);
    const int left = std::clamp(frame.x, area.x, std::max(area.x, area.x + area.width - fitW - extraW));
    const int top = std::clamp(frame.y, area.y, std::max(area.y, area.y + area.height - fitH - extraH));
    if (left != frame.x || top != frame.y) gtk_window_move(GTK_WINDOW(w), left, top);
    return FALSE;
}

} // namespace

void FitOnScreen(wxWindow* topLevel) {
    GtkWidget* w = Widget(topLevel);
    if (w && GTK_IS_WINDOW(w)) g_signal_connect(w, "map-event", G_CALLBACK(FittedWhenMapped), nullptr);
}

void PlaceAt(wxWindow* topLevel, int left, int top) {
    GtkWidget* w = Widget(topLevel);
    // Not centred on the parent, which GTK does for a dialog's first showing.
    // wx skips a move to where it believes the window already is.
    if (w && GTK_IS_WINDOW(w)) {
        gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_NONE);
        gtk_window_move(GTK_WINDOW(w), left, top);
        if (!g_object_get_data(G_OBJECT(w), kPlaceKey))
            g_signal_connect(w, "map-event", G_CALLBACK(MovedWhenMapped), nullptr);
        int* at = g_new(int, 2);
        at[0] = left;
        at[1] = top;
        g_object_set_data_full(G_OBJECT(w), kPlaceKey, at, g_free);
    }
    topLevel->Move(left, top);
}

bool HasFontFamily(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

double FontResolution() {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
    return dpi > 0 ? dpi : 96.0;
}

bool HasFocus(wxWindow* window) {
    GtkWidget* w = Widget(window);
    GtkWidget* top = w ? gtk_widget_get_toplevel(w) : nullptr;
    if (!top || !GTK_IS_WINDOW(top)) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    return focus && (focus == w || gtk_widget_is_ancestor(focus, w));
}

bool Allocation(wxWindow* window, wxWindow* origin, int rect[4]) {
    GtkWidget* w = Widget(window);
    GtkWidget* o = Widget(origin);
    if (!w || !o || !gtk_widget_get_realized(w) || !gtk_widget_get_realized(o)) return false;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(w, o, 0, 0, &x, &y)) return false;
    rect[0] = x;
    rect[1] = y;
    rect[2] = gtk_widget_get_allocated_width(w);
    rect[3] = gtk_widget_get_allocated_height(w);
    return true;
}

} // namespace torvane::platform::wx::gtk
