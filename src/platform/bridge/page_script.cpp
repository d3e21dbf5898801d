#include "platform/bridge/page_script.hpp"

#include "common/json.hpp"

namespace zarn::platform::shell {
namespace {

// The label is informational; calls are bound to their window natively. The key stays in this
// closure: inner frames see the same message channel, and only what carries the key counts as
// the window's own page. It is joined to the text by string concatenation, which runs no hook a
// page could have planted on the prototypes.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  const key = __KEY__;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zarn;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const errorText = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  const call = (name, args) => {
    let text;
    try {
      text = stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return post(key + text).then(
      (reply) => {
        if (reply[0]) return parse(reply[1]);
        throw reply[1];
      },
      (e) => {
        throw errorText(e);
      });
  };
  const done = () => undefined;
  const listeners = new Map();
  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set) return;
    const payload = parse(payloadText);
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  const bridge = Object.freeze({
    label: __LABEL__,
    invoke: (name, args) => call(name, args),
    listen: (event, handler) => {
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      return call('plugin:event|listen', { event }).then(() => {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        const entry = (payload) => handler(payload);
        set.add(entry);
        return () => {
          set.delete(entry);
        };
      });
    },
    emit: (event, payload) =>
      call('plugin:event|emit', { event, payload: payload === undefined ? null : payload }).then(done),
    window: Object.freeze({
      minimize: () => call('plugin:window|minimize').then(done),
      close: () => call('plugin:window|close').then(done),
      startDragging: () => call('plugin:window|start_dragging').then(done),
      center: () => call('plugin:window|center').then(done),
    }),
    webview: Object.freeze({
      setZoom: (factor) => call('plugin:webview|set_webview_zoom', { value: factor }).then(done),
    }),
  });
  Object.defineProperty(window, '__ZARN_DELIVER_EVENT__', { value: deliver });
  Object.defineProperty(window, '__ZARN_BRIDGE__', { value: bridge, enumerable: true });
})();
)JS";

constexpr std::string_view LABEL_SLOT = "__LABEL__";
constexpr std::string_view KEY_SLOT = "__KEY__";

void fill_slot(std::string& source, std::string_view slot, std::string_view text) {
  const std::string literal = json::dump(Json(std::string(text))).value_or("\"\"");
  source.replace(source.find(slot), slot.size(), literal);
}

}  // namespace

std::string page_script(std::string_view label, std::string_view frame_key) {
  std::string source(BRIDGE_SCRIPT);
  fill_slot(source, LABEL_SLOT, label);
  fill_slot(source, KEY_SLOT, frame_key);
  return source;
}

}  // namespace zarn::platform::shell
