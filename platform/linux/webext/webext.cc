// Web-process extension: defines window.chrome.webview.postMessage in every frame of every page
// and hands each message to the page's view together with the address of the frame that posted
// it. The address comes from the engine's frame object, so a page cannot claim another's.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

// The message name and parameter layout the UI process reads (platform/linux/webview_webkit.cc):
// (frame address, posted a string?, text bytes).
constexpr char kMessageName[] = "lv.web-message";
// A top-level page asks to close its window. The engine itself refuses window.close() in a page
// with history of its own (a single-page application that pushed states), where the window's
// own close request is expected to go through.
constexpr char kCloseName[] = "lv.close-window";

struct Poster {
  GWeakRef page;
  GWeakRef frame;
};

void free_poster(gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  g_weak_ref_clear(&poster->page);
  g_weak_ref_clear(&poster->frame);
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

void post_message(GPtrArray* args, gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&poster->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&poster->frame));
  if (page != nullptr && frame != nullptr) {
    const char* uri = webkit_frame_get_uri(frame);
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
    GVariant* bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE);
    GVariant* parameters = g_variant_new("(sb@ay)", uri != nullptr ? uri : "", is_string, bytes);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessageName, parameters),
                                         nullptr, nullptr, nullptr);
    g_bytes_unref(text);
  }
  if (page != nullptr) g_object_unref(page);
  if (frame != nullptr) g_object_unref(frame);
}

void close_window(GPtrArray*, gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&poster->page));
  if (page == nullptr) return;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kCloseName, nullptr), nullptr,
                                       nullptr, nullptr);
  g_object_unref(page);
}

Poster* new_poster(WebKitWebPage* page, WebKitFrame* frame) {
  auto* poster = new Poster;
  g_weak_ref_init(&poster->page, page);
  g_weak_ref_init(&poster->frame, frame);
  return poster;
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
    JSCValue* close =
        jsc_value_new_function_variadic(context, "close", G_CALLBACK(close_window),
                                        new_poster(page, frame), free_poster, G_TYPE_NONE);
    jsc_value_object_set_property(global, "close", close);
    g_object_unref(close);
  }

  g_object_unref(webview);
  g_object_unref(chrome);
  g_object_unref(global);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared), nullptr);
}
