// Standard functions some engines lack, each added only where missing.
// WebKitGTK has no requestIdleCallback: a short timer slice stands in.
(function () {
  'use strict';
  var g = typeof globalThis !== 'undefined' ? globalThis : typeof self !== 'undefined' ? self : window;

  function define(target, name, value) {
    if (target && !(name in target)) {
      Object.defineProperty(target, name, { value: value, writable: true, configurable: true });
    }
  }

  define(g, 'globalThis', g);

  if (typeof Element !== 'undefined') {
    define(Element.prototype, 'replaceChildren', function () {
      while (this.firstChild) this.removeChild(this.firstChild);
      this.append.apply(this, arguments);
    });
    define(Element.prototype, 'toggleAttribute', function (name, force) {
      var on = force === undefined ? !this.hasAttribute(name) : !!force;
      if (on) this.setAttribute(name, '');
      else this.removeAttribute(name);
      return on;
    });
  }

  define(Array.prototype, 'flat', function (depth) {
    var d = depth === undefined ? 1 : Number(depth) || 0;
    var out = [];
    (function walk(list, level) {
      for (var i = 0; i < list.length; i++) {
        if (!(i in list)) continue;
        if (Array.isArray(list[i]) && level > 0) walk(list[i], level - 1);
        else out.push(list[i]);
      }
    })(this, d);
    return out;
  });

  define(Object, 'fromEntries', function (entries) {
    var out = {};
    for (var pair of entries) out[pair[0]] = pair[1];
    return out;
  });

  define(Promise, 'allSettled', function (list) {
    return Promise.all(
      Array.from(list, function (p) {
        return Promise.resolve(p).then(
          function (value) { return { status: 'fulfilled', value: value }; },
          function (reason) { return { status: 'rejected', reason: reason }; }
        );
      })
    );
  });

  if (typeof g.requestIdleCallback !== 'function') {
    var BUDGET_MS = 12;
    g.requestIdleCallback = function (callback) {
      return setTimeout(function () {
        var start = Date.now();
        callback({
          didTimeout: false,
          timeRemaining: function () { return Math.max(0, BUDGET_MS - (Date.now() - start)); },
        });
      }, 1);
    };
    g.cancelIdleCallback = function (handle) {
      clearTimeout(handle);
    };
  }
})();
