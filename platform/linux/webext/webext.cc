// Web-process extension: defines window.chrome.webview.postMessage in every document of every
// page and hands each message to the page's view with what the engine knows of the document that
// posted it.
//
// The sender's origin is decided here, once per document: when the engine makes a document's
// global object (window-object-cleared, which fires for every new document, the first about:blank
// of a frame included) and before any script of that document can run, the document's own
// security origin is read in an isolated script world of ours (`self.origin`), and the post
// function made for that document closes over the value. A page cannot choose it: nothing it sets
// is ever read (not its location, not a property of its own world, not the message), the value is
// fixed before its first script runs, and a function kept after its frame has moved on still
// names the document it was made for. The frame's current or requested address is never used: it
// changes under a kept function and names loads that failed. Documents without an origin of their
// own (sandboxed frames, data: documents, error pages) read "null", which no receiver takes for
// the application's.
//
// Each message also says whether the posting document had transient user activation at that
// moment, as the engine tracks it (`navigator.userActivation.isActive`, read in our isolated world,
// where page scripts cannot reach), and which activation it was: an id that changes with each
// trusted key press, mouse press or touch in that document. The receiver spends an id once.
//
// The program's answers and events reach the page as scripts sent here (run in the main frame's
// document, as a script of that document): the engine's own way of running a script from the UI
// process hands each result back there, where it needs a JavaScript engine of its own. A large
// text (a file the page reads) comes as a sealed memory file beside a short script that yields a
// function; the function is called with a string made straight from the file's bytes, so the text
// is neither copied through the message nor parsed as script.
//
// Requests for the http(s) form of the application's own protocols ("https://NAME.rest", the
// names arrive as the extension's initialization data) never leave the web process: those
// addresses belong to the program's protocols, never to the network.
//
// A web process started for the program's own pages runs their scripts without the engine's
// optimizing compiler and without its compiler and collector threads (see
// tune_engine_for_own_pages); outside sites keep the engine's defaults.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/sealed_memory.h"

namespace {

// The message name and parameter layout the UI process reads (platform/linux/webview_webkit.cc):
// (sender origin, posted a string?, text bytes, activation active?, activation id), and the
// attached bytes as a sealed memory file when the page gave any.
constexpr char kMessageName[] = "lv.web-message";
// A top-level page asks to close its window. The engine itself refuses window.close() in a page
// with history of its own (a single-page application that pushed states), where the window's
// own close request is expected to go through.
constexpr char kCloseName[] = "lv.close-window";
// From the view: a script (bytes) to run in the main frame's current document; answered once it
// has run.
constexpr char kScriptName[] = "lv.run-script";
// From the view: a script (bytes) that yields a function, and a sealed memory file holding a UTF-8
// text; the function is called with the text in the main frame's current document. Answered once
// it has run.
constexpr char kCallName[] = "lv.call-with-text";
// Where a page keeps its main frame, as last seen making a document's global object.
constexpr char kMainFrameKey[] = "lv-main-frame";

// Run in our isolated world for each new document: its origin, and a probe of its activation
// that this document's isolated global keeps alive (the post function holds it only weakly).
// Mouse presses, key presses and touch ends are the engine's activation-triggering input; a touch
// tap also fires a mouse press, so it may count twice.
constexpr char kDocumentScript[] = R"((() => {
  const activation = navigator.userActivation;
  let serial = 0;
  const count = (event) => { if (event.isTrusted) serial++; };
  for (const type of ['keydown', 'mousedown', 'touchend']) addEventListener(type, count, true);
  const probe = () => [!!(activation && activation.isActive), serial];
  (globalThis.__lvActivationProbes ||= []).push(probe);
  return [String(self.origin), probe];
})())";

std::set<std::string>& protocol_names() {
  static std::set<std::string> names;
  return names;
}

// Distinguishes this web process's documents from those of the view's other web processes.
std::string& process_tag() {
  static std::string tag;
  return tag;
}

WebKitScriptWorld* isolated_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("lumivane");
  return world;
}

struct Poster {
  GWeakRef page;
  std::string origin;
  // This document's number in this process, and its activation probe (gone with the document).
  guint64 document = 0;
  JSCWeakValue* probe = nullptr;
};

void free_poster(gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  g_weak_ref_clear(&poster->page);
  if (poster->probe != nullptr) g_object_unref(poster->probe);
  delete poster;
}

// The UTF-8 bytes of a JS string. A lone surrogate would end the engine's conversion early, so
// those become U+FFFD first.
GBytes* well_formed_utf8(JSCValue* string) {
  JSCContext* context = jsc_value_get_context(string);
  JSCValue* convert = jsc_context_evaluate(
      context, "(s => typeof s.toWellFormed === 'function' ? s.toWellFormed() : s)", -1);
  JSCValue* converted = nullptr;
  if (convert != nullptr && jsc_value_is_function(convert))
    converted = jsc_value_function_call(convert, JSC_TYPE_VALUE, string, G_TYPE_NONE);
  jsc_context_clear_exception(context);
  GBytes* bytes = jsc_value_to_string_as_bytes(
      converted != nullptr && jsc_value_is_string(converted) ? converted : string);
  if (converted != nullptr) g_object_unref(converted);
  if (convert != nullptr) g_object_unref(convert);
  return bytes;
}

// Whether the poster's document is active now, and the id of its latest activation ("" when
// it is not active).
void read_activation(const Poster& poster, gboolean* active, std::string* id) {
  *active = FALSE;
  id->clear();
  JSCValue* probe = poster.probe != nullptr ? jsc_weak_value_get_value(poster.probe) : nullptr;
  if (probe == nullptr) return;
  JSCValue* result =
      jsc_value_is_function(probe) ? jsc_value_function_call(probe, G_TYPE_NONE) : nullptr;
  if (result != nullptr && jsc_value_is_array(result)) {
    JSCValue* is_active = jsc_value_object_get_property_at_index(result, 0);
    JSCValue* serial = jsc_value_object_get_property_at_index(result, 1);
    if (jsc_value_to_boolean(is_active) && jsc_value_is_number(serial)) {
      *active = TRUE;
      *id = process_tag() + "/" + std::to_string(poster.document) + "/" +
            std::to_string(jsc_value_to_int32(serial));
    }
    g_object_unref(is_active);
    g_object_unref(serial);
  }
  jsc_context_clear_exception(jsc_value_get_context(probe));
  if (result != nullptr) g_object_unref(result);
  g_object_unref(probe);
}

// Bytes given beside a message (an ArrayBuffer or a view of one, such as a file a page writes) in
// a sealed memory file: in the message itself they would be copied through the engine's buffers
// several times over. Null for anything else, or when there is no memory for the file.
GUnixFDList* attached_bytes(JSCValue* value) {
  const char* data = nullptr;
  gsize size = 0;
  if (jsc_value_is_typed_array(value)) {
    data = static_cast<const char*>(jsc_value_typed_array_get_data(value, nullptr));
    size = jsc_value_typed_array_get_size(value);
  } else if (jsc_value_is_array_buffer(value)) {
    data = static_cast<const char*>(jsc_value_array_buffer_get_data(value, &size));
  } else {
    return nullptr;
  }
  int fd = lv::platform::sealed_memory_file(std::string_view(data != nullptr ? data : "", size));
  return fd >= 0 ? g_unix_fd_list_new_from_array(&fd, 1) : nullptr;
}

void post_message(GPtrArray* args, gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&poster->page));
  if (page == nullptr) return;
  JSCValue* value = args->len > 0 ? static_cast<JSCValue*>(args->pdata[0]) : nullptr;
  gboolean is_string = value != nullptr && jsc_value_is_string(value);
  GBytes* text = nullptr;
  if (is_string) {
    text = well_formed_utf8(value);
  } else if (value != nullptr && !jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    text = json != nullptr ? g_bytes_new_take(json, strlen(json)) : nullptr;
  }
  if (text == nullptr) text = g_bytes_new(nullptr, 0);
  gboolean active = FALSE;
  std::string activation;
  read_activation(*poster, &active, &activation);
  GVariant* bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE);
  GVariant* parameters = g_variant_new("(sb@aybs)", poster->origin.c_str(), is_string, bytes,
                                       active, activation.c_str());
  GUnixFDList* attached =
      args->len > 1 ? attached_bytes(static_cast<JSCValue*>(args->pdata[1])) : nullptr;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new_with_fd_list(kMessageName, parameters, attached), nullptr,
      nullptr, nullptr);
  if (attached != nullptr) g_object_unref(attached);
  g_bytes_unref(text);
  g_object_unref(page);
}

void free_weak_ref(gpointer data) {
  g_weak_ref_clear(static_cast<GWeakRef*>(data));
  delete static_cast<GWeakRef*>(data);
}

void close_window(GPtrArray*, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (page == nullptr) return;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kCloseName, nullptr), nullptr,
                                       nullptr, nullptr);
  g_object_unref(page);
}

// Returns window[name] as an object, making a plain one when it is missing.
JSCValue* object_property(JSCContext* context, JSCValue* owner, const char* name) {
  JSCValue* value = jsc_value_object_get_property(owner, name);
  if (value != nullptr && jsc_value_is_object(value)) return value;
  if (value != nullptr) g_object_unref(value);
  value = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(owner, name, value);
  return value;
}

// The new document's poster: its origin and activation probe, read in our isolated world.
Poster* new_poster(WebKitWebPage* page, WebKitFrame* frame) {
  static guint64 documents = 0;
  auto* poster = new Poster;
  g_weak_ref_init(&poster->page, page);
  poster->document = ++documents;
  poster->origin = "null";
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, isolated_world());
  JSCValue* result = jsc_context_evaluate(context, kDocumentScript, -1);
  if (result != nullptr && jsc_value_is_array(result)) {
    JSCValue* origin = jsc_value_object_get_property_at_index(result, 0);
    JSCValue* probe = jsc_value_object_get_property_at_index(result, 1);
    if (jsc_value_is_string(origin)) {
      char* text = jsc_value_to_string(origin);
      poster->origin = text;
      g_free(text);
    }
    if (jsc_value_is_function(probe)) poster->probe = jsc_weak_value_new(probe);
    g_object_unref(origin);
    g_object_unref(probe);
  }
  jsc_context_clear_exception(context);
  if (result != nullptr) g_object_unref(result);
  g_object_unref(context);
  return poster;
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* chrome = object_property(context, global, "chrome");
  JSCValue* webview = object_property(context, chrome, "webview");

  JSCValue* function =
      jsc_value_new_function_variadic(context, "postMessage", G_CALLBACK(post_message),
                                      new_poster(page, frame), free_poster, G_TYPE_NONE);
  jsc_value_object_set_property(webview, "postMessage", function);
  g_object_unref(function);

  if (webkit_frame_is_main_frame(frame)) {
    auto* weak_frame = new GWeakRef;
    g_weak_ref_init(weak_frame, frame);
    g_object_set_data_full(G_OBJECT(page), kMainFrameKey, weak_frame, free_weak_ref);
    auto* weak_page = new GWeakRef;
    g_weak_ref_init(weak_page, page);
    JSCValue* close = jsc_value_new_function_variadic(context, "close", G_CALLBACK(close_window),
                                                      weak_page, free_weak_ref, G_TYPE_NONE);
    jsc_value_object_set_property(global, "close", close);
    g_object_unref(close);
  }

  g_object_unref(webview);
  g_object_unref(chrome);
  g_object_unref(global);
  g_object_unref(context);
}

// "http://NAME.rest" or "https://NAME.rest" for one of the application's protocol names.
bool is_protocol_web_form(const char* uri) {
  if (uri == nullptr) return false;
  const char* rest = nullptr;
  if (g_ascii_strncasecmp(uri, "https://", 8) == 0) {
    rest = uri + 8;
  } else if (g_ascii_strncasecmp(uri, "http://", 7) == 0) {
    rest = uri + 7;
  } else {
    return false;
  }
  for (const std::string& name : protocol_names()) {
    if (g_ascii_strncasecmp(rest, name.c_str(), name.size()) == 0 && rest[name.size()] == '.')
      return true;
  }
  return false;
}

gboolean send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  return is_protocol_web_form(webkit_uri_request_get_uri(request));  // TRUE cancels the load
}

struct Mapping {
  void* address;
  size_t size;
};

void unmap(gpointer data) {
  auto* mapping = static_cast<Mapping*>(data);
  munmap(mapping->address, mapping->size);
  delete mapping;
}

// The bytes of the message's sealed memory file, mapped, not copied: the engine makes its own
// string from them and the mapping goes right after. Null when there is none.
GBytes* map_text(WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (fds == nullptr || g_unix_fd_list_get_length(fds) != 1) return nullptr;
  int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return nullptr;
  std::optional<size_t> size = lv::platform::sealed_size(fd);
  GBytes* bytes = nullptr;
  if (size && *size == 0) {
    bytes = g_bytes_new(nullptr, 0);
  } else if (size) {
    void* address = mmap(nullptr, *size, PROT_READ, MAP_SHARED, fd, 0);
    if (address != MAP_FAILED)
      bytes = g_bytes_new_with_free_func(address, *size, unmap, new Mapping{address, *size});
  }
  close(fd);
  return bytes;
}

// Runs `script` (the message's bytes) in `frame`'s document; with `text`, calls what it yields
// with the text as a string.
void run_in_frame(WebKitFrame* frame, GVariant* parameters, GBytes* text) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) return;
  gsize size = 0;
  const auto* script =
      static_cast<const char*>(g_variant_get_fixed_array(parameters, &size, sizeof(guchar)));
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* result =
      jsc_context_evaluate(context, script != nullptr ? script : "", static_cast<gssize>(size));
  if (text != nullptr && result != nullptr && jsc_value_is_function(result)) {
    JSCValue* argument = jsc_value_new_string_from_bytes(context, text);
    JSCValue* called = jsc_value_function_call(result, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
    if (called != nullptr) g_object_unref(called);
    g_object_unref(argument);
  }
  if (result != nullptr) g_object_unref(result);
  jsc_context_clear_exception(context);
  g_object_unref(context);
}

gboolean user_message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  bool call = g_strcmp0(name, kCallName) == 0;
  if (!call && g_strcmp0(name, kScriptName) != 0) return FALSE;
  auto* weak_frame = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(page), kMainFrameKey));
  auto* frame =
      weak_frame != nullptr ? static_cast<WebKitFrame*>(g_weak_ref_get(weak_frame)) : nullptr;
  if (frame != nullptr) {
    GBytes* text = call ? map_text(message) : nullptr;
    // A call whose text could not be read runs nothing: the page would take a wrong answer.
    if (!call || text != nullptr)
      run_in_frame(frame, webkit_user_message_get_parameters(message), text);
    if (text != nullptr) g_bytes_unref(text);
    g_object_unref(frame);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
  return TRUE;
}

// The program's pages are a small interface that mostly waits for the user: the optimizing
// compiler, the compiler's worker threads and the collector's helper threads (eleven threads on an
// eight-core machine) cost their web process about 6 MiB, and the benchmarks of the start-up and
// of the Gallery at 100 to 10,000 pictures measure no slower page without them. The engine reads
// its options once, before it makes its first script context, and the extension is set up before
// that: this is the one moment they can be set.
void tune_engine_for_own_pages() {
  jsc_options_set_boolean("useDFGJIT", FALSE);
  jsc_options_set_boolean("useConcurrentJIT", FALSE);
  jsc_options_set_boolean("useConcurrentGC", FALSE);
  jsc_options_set_uint("numberOfGCMarkers", 1);
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(user_message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  // (protocol names, serves the program's own pages)
  auto* data = const_cast<GVariant*>(user_data);
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("(asb)"))) {
    const gchar** names = nullptr;
    gboolean own_pages = FALSE;
    g_variant_get(data, "(^a&sb)", &names, &own_pages);
    for (const gchar** name = names; *name != nullptr; ++name) protocol_names().insert(*name);
    g_free(names);
    if (own_pages) tune_engine_for_own_pages();
  }
  process_tag() = std::to_string(g_random_int()) + "." + std::to_string(g_random_int());
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared), nullptr);
}
