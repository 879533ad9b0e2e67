// The open dialog and the message box on GTK 3.
#include <gtk/gtk.h>

#include <memory>

#include "platform/dialogs/dialogs.h"

namespace lv::platform {
namespace {

// Turns the platform window into the GTK window used as the dialog's transient parent. A null,
// destroyed or non-GTK window gives nullptr, and the dialog then opens without a parent.
GtkWindow* gtk_parent(Window* parent) {
  if (!parent || parent->is_destroyed()) return nullptr;
  NativeHandle handle = parent->native_handle();
  if (handle.kind != NativeHandleKind::kGtk || !handle.handle) return nullptr;
  return GTK_WINDOW(handle.handle);
}

// Owned by the dialog's "response" handler: freed with the handler when the dialog goes.
template <typename Done>
struct Pending {
  Done done;
};

// This is the destroy notifier given to g_signal_connect_data. GLib calls it when the handler is
// disconnected, which happens as the dialog is destroyed.
template <typename Done>
void free_pending(gpointer data, GClosure*) {
  delete static_cast<Pending<Done>*>(data);
}

void on_open_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending<OpenDialogDone>*>(data);
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    // The list and each filename in it are newly allocated. Each name is copied into `chosen` and
    // then freed, and the list itself is freed afterwards.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      chosen->emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    // An accepted dialog that yields no local filename is reported as a cancel, so callers never
    // receive an empty list.
    if (chosen->empty()) chosen.reset();
  }
  // The callback is moved out before the dialog is destroyed, because destroying the dialog
  // deletes `pending`. `done` runs last, after the dialog and its Pending are gone.
  OpenDialogDone done = std::move(pending->done);
  pending->done = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
  if (done) done(std::move(chosen));
}

// Follows the same order as the open dialog: take the callback, destroy the dialog (which frees
// `pending`), then call it. Every response, closing the window included, counts as the answer.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  auto* pending = static_cast<Pending<std::function<void()>>*>(data);
  std::function<void()> done = std::move(pending->done);
  pending->done = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
  if (done) done();
}

}  // namespace

void show_open_dialog(Window* parent, const OpenDialogOptions& options, OpenDialogDone done) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty title falls back to a fixed English title chosen by the dialog mode.
  const char* title = options.title.empty() ? (options.directory ? "Select Folder" : "Open File")
                                            : options.title.c_str();
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title, gtk_parent(parent), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                  "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  // Enter in the location field chooses what it names, as in every other chooser of the desktop.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // Restricts choices to files with a local path, so gtk_file_chooser_get_filenames has a name for
  // each chosen file.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options.default_path && !options.default_path->empty()) {
    // An existing folder becomes the starting folder. Anything else, a path that does not exist
    // included, is set as the file name to select.
    if (g_file_test(options.default_path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
    }
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The Pending type here must match both the cast in on_open_response and the free_pending
  // instantiation; otherwise the handler and the deleter read the wrong type.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_open_response),
                        new Pending<OpenDialogDone>{std::move(done)}, free_pending<OpenDialogDone>,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void show_message_box(Window* parent, const std::string& title, const std::string& message,
                      MessageKind kind, std::function<void()> done) {
  GtkMessageType type = kind == MessageKind::kError     ? GTK_MESSAGE_ERROR
                        : kind == MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                        : GTK_MESSAGE_INFO;
  // The text is shown as plain text, never as markup.
  GtkWidget* dialog = gtk_message_dialog_new(gtk_parent(parent), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                        new Pending<std::function<void()>>{std::move(done)},
                        free_pending<std::function<void()>>, GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace lv::platform
