/*
 * Reaches through a wxFileDialog to the GTK file chooser behind it, to read or set the typed name;
 * without such a chooser, reading gives an empty string and setting does nothing.
 */
#include "platform/wx_file_dialog.h"

#include <gtk/gtk.h>
#include <wx/filedlg.h>

namespace kx::platform {

namespace {
GtkFileChooser* ChooserOf(wxFileDialog* dialog) {
    GtkWidget* widget = dialog ? dialog->GetHandle() : nullptr;
    return widget && GTK_IS_FILE_CHOOSER(widget) ? GTK_FILE_CHOOSER(widget) : nullptr;
}
}  // namespace

std::string TypedFileName(wxFileDialog* dialog) {
    GtkFileChooser* chooser = ChooserOf(dialog);
    // GTK defines a typed name only for choosers in save mode.
    if (!chooser || gtk_file_chooser_get_action(chooser) != GTK_FILE_CHOOSER_ACTION_SAVE) return {};
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

void SetTypedFileName(wxFileDialog* dialog, const std::string& name) {
    if (GtkFileChooser* chooser = ChooserOf(dialog)) gtk_file_chooser_set_current_name(chooser, name.c_str());
}

}  // namespace kx::platform
