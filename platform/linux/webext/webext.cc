// Web-process extension: defines window.chrome.webview.postMessage in every frame of every page
// and hands each message to the page's view together with the address of the frame that posted
// it. The address comes from the engine's frame object, so a page cannot claim another's.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

// The message name and parameter layout the UI process reads (platform/linux/webview_webkit.cc):
// (frame address, posted a string?, text bytes).
constexpr char kMessageName[] = "lv.web-message";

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
      text = jsc_value_to_string_as_bytes(value);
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

  auto* poster = new Poster;
  g_weak_ref_init(&poster->page, page);
  g_weak_ref_init(&poster->frame, frame);
  JSCValue* function = jsc_value_new_function_variadic(
      context, "postMessage", G_CALLBACK(post_message), poster, free_poster, G_TYPE_NONE);
  jsc_value_object_set_property(webview, "postMessage", function);

  g_object_unref(function);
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
