// A stand-in for the shell's native side, speaking the bridge contract: a frozen
// window.__ZARN_BRIDGE__ whose calls are recorded and answered from a reply table. Written as a
// classic script so it can be injected into a page before its own scripts run, and loaded by
// unit tests as well.
//
// globalThis.__installZarnStandIn(config) installs it; config:
//   label:          the webview label (default "main")
//   replies:        { command: { value } | { error } | { pending: true } | { deferred: true }
//                              | { byArg: key, cases: { text of the value: reply }, otherwise: reply } }
//                   (a deferred call waits until answer(command, reply) settles it; byArg picks
//                   the reply by one argument of the call)
//   windowFailures: { minimize | close | startDragging | center: error text }
// Unlisted commands are refused the way a build without them refuses.
// Afterwards globalThis.__ZARN_STANDIN__ gives the record and the controls:
//   calls:       [{ name, args }] in call order
//   windowCalls: ['minimize', ...]
//   setReply(name, reply), setWindowFailure(op, text | null), emit(event, payload), listenerCount(event),
//   answer(name, reply, 'oldest' | 'newest') settles a deferred call, waiting(name): how many wait
(function () {
  globalThis.__installZarnStandIn = function (config) {
    config = config || {};
    var replies = Object.assign({}, config.replies);
    var windowFailures = Object.assign({}, config.windowFailures);
    var listeners = {};
    var deferred = {};
    var record = { calls: [], windowCalls: [] };

    function answer(reply, name, args) {
      if (!reply) return Promise.reject(name + ' is not available in this build');
      if (reply.byArg !== undefined) {
        var key = String(args && args[reply.byArg]);
        return answer(Object.prototype.hasOwnProperty.call(reply.cases, key) ? reply.cases[key] : reply.otherwise, name, args);
      }
      if (reply.pending) return new Promise(function () {});
      if (reply.deferred) {
        return new Promise(function (resolve) {
          (deferred[name] = deferred[name] || []).push(resolve);
        }).then(function (later) {
          return answer(later, name, args);
        });
      }
      if ('error' in reply) return Promise.reject(reply.error);
      return Promise.resolve(JSON.parse(JSON.stringify(reply.value === undefined ? null : reply.value)));
    }

    function windowOp(op) {
      return function () {
        record.windowCalls.push(op);
        var failure = windowFailures[op];
        return failure ? Promise.reject(failure) : Promise.resolve();
      };
    }

    globalThis.__ZARN_STANDIN__ = {
      calls: record.calls,
      windowCalls: record.windowCalls,
      setReply: function (name, reply) {
        replies[name] = reply;
      },
      setWindowFailure: function (op, text) {
        windowFailures[op] = text;
      },
      emit: function (event, payload) {
        (listeners[event] || []).slice().forEach(function (handler) {
          handler(JSON.parse(JSON.stringify(payload)));
        });
      },
      listenerCount: function (event) {
        return (listeners[event] || []).length;
      },
      answer: function (name, reply, which) {
        var waiting = deferred[name] || [];
        if (waiting.length === 0) throw new Error('no deferred call of ' + name + ' is waiting');
        (which === 'newest' ? waiting.pop() : waiting.shift())(reply);
      },
      waiting: function (name) {
        return (deferred[name] || []).length;
      },
    };

    globalThis.__ZARN_BRIDGE__ = Object.freeze({
      label: config.label || 'main',
      invoke: function (name, args) {
        record.calls.push({ name: name, args: JSON.parse(JSON.stringify(args === undefined ? {} : args)) });
        return answer(replies[name], name, args);
      },
      listen: function (event, handler) {
        (listeners[event] = listeners[event] || []).push(handler);
        return Promise.resolve(function () {
          listeners[event] = (listeners[event] || []).filter(function (h) {
            return h !== handler;
          });
        });
      },
      emit: function () {
        return Promise.resolve();
      },
      window: Object.freeze({
        minimize: windowOp('minimize'),
        close: windowOp('close'),
        startDragging: windowOp('startDragging'),
        center: windowOp('center'),
      }),
      webview: Object.freeze({
        setZoom: function () {
          return Promise.resolve();
        },
      }),
    });
  };
})();
