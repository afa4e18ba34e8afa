/*
 * Holds, as one string, the JavaScript that lets a person pick an element in the previewed page.
 * `pick` adds capture-phase listeners; mouse moves and arrow keys go through `select`, which
 * outlines the current element, and a click or Enter calls `stop` and then sends `describe`'s
 * result as JSON through `window.morvikPick`. Escape and `cancel` send `{cancelled: true}`
 * instead. `mark` keeps the outline on an element with an animation-frame loop that ends while
 * picking is active and is started again by `stop`; `flash` holds its redraws off for 1200 ms.
 * They share the closure's state and one outline box.
 */
#include "ide/preview/pick_script.hpp"

namespace morvik::ide {

// A second load returns at once when `window.__morvik` exists, so listeners are not doubled. In
// the raw string backslashes reach JavaScript unchanged, and the text must not contain its closing
// delimiter. The first mouse move only records a point, so a resting mouse does not replace the
// starting element; moves under 3 pixels keep the old point, so slow drift adds up. `cssPath`
// climbs to the nearest id that occurs once: the second `li` in `ul#menu` gives `#menu >
// li:nth-of-type(2)`. `follow` clears `following` first, and `keepFollowing` tests it, so one
// frame is pending at a time.
const std::string_view k_pick_script = R"JS((function () {
  // The Morvik IDE places this script into the page it previews, never into the application's
  // files. It lets the person point at an element by mouse or keyboard, shows what an agent is
  // about to touch, and reports back through the one channel the IDE opened for it, morvikPick.
  if (window.__morvik) return;
  var active = false, current = null, box = null, tag = null, mouse = null, marked = null;
  var following = 0, flashingUntil = 0, lastRect = '';
  var UNSEEN = { HEAD: 1, SCRIPT: 1, STYLE: 1, TEMPLATE: 1, NOSCRIPT: 1, LINK: 1, META: 1, TITLE: 1 };

  function report(message) {
    try { window.morvikPick(JSON.stringify(message)); } catch (e) { }
  }
  function make() {
    if (box && box.isConnected) return;
    box = document.createElement('div');
    box.id = 'morvik-outline';
    Object.assign(box.style, {
      position: 'fixed', zIndex: '2147483647', pointerEvents: 'none', boxSizing: 'border-box',
      border: '2px solid #EEF2F7', outline: '1px solid #0C1017', background: 'rgba(238,242,247,0.10)',
      borderRadius: '3px', transition: 'all 60ms ease-out', display: 'none'
    });
    tag = document.createElement('div');
    Object.assign(tag.style, {
      position: 'fixed', zIndex: '2147483647', pointerEvents: 'none',
      font: '12px/1.4 ui-monospace, Consolas, monospace', color: '#0C1017', background: '#EEF2F7',
      padding: '1px 6px', borderRadius: '3px', display: 'none', whiteSpace: 'nowrap', maxWidth: '60vw',
      overflow: 'hidden', textOverflow: 'ellipsis'
    });
    document.documentElement.appendChild(box);
    document.documentElement.appendChild(tag);
  }
  function name(el) {
    var n = el.tagName.toLowerCase();
    if (el.id) n += '#' + el.id;
    var classes = Array.prototype.slice.call(el.classList || [], 0, 2);
    for (var i = 0; i < classes.length; i++) n += '.' + classes[i];
    return n;
  }
  function show(el, colour) {
    make();
    var r = el.getBoundingClientRect();
    box.style.borderColor = colour || '#EEF2F7';
    box.style.left = r.left + 'px'; box.style.top = r.top + 'px';
    box.style.width = r.width + 'px'; box.style.height = r.height + 'px';
    box.style.display = 'block';
    tag.textContent = name(el) + '  ' + Math.round(r.width) + '\u00d7' + Math.round(r.height);
    tag.style.left = Math.max(0, r.left) + 'px'; tag.style.top = Math.max(0, r.top - 20) + 'px';
    tag.style.display = 'block';
  }
  function hide() {
    if (box) box.style.display = 'none';
    if (tag) tag.style.display = 'none';
  }
  function visible(el) {
    if (!el || el.nodeType !== 1 || el === box || el === tag || UNSEEN[el.tagName]) return false;
    var r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    var s = getComputedStyle(el);
    return s.display !== 'none' && s.visibility !== 'hidden';
  }
  function startingPoint() {
    var f = document.activeElement;
    if (f && f !== document.body && f !== document.documentElement && visible(f)) return f;
    var p = document.elementFromPoint(innerWidth / 2, innerHeight / 3);
    if (p && p !== document.body && p !== document.documentElement && visible(p)) return p;
    var kids = document.body ? document.body.children : [];
    for (var i = 0; i < kids.length; i++) if (visible(kids[i])) return kids[i];
    return document.body;
  }
  function select(el) {
    if (!el || el.nodeType !== 1 || el === box || el === tag) return;
    current = el;
    show(el);
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  function uniqueId(el) {
    if (!el.id) return null;
    var escaped = CSS.escape(el.id);
    return document.querySelectorAll('#' + escaped).length === 1 ? '#' + escaped : null;
  }
  function cssPath(el) {
    var own = uniqueId(el);
    if (own) return own;
    var parts = [];
    for (var node = el; node && node.nodeType === 1 && node !== document.documentElement; node = node.parentElement) {
      var id = uniqueId(node);
      if (id) { parts.unshift(id); break; }
      var part = node.tagName.toLowerCase();
      var parent = node.parentElement;
      if (parent) {
        var same = Array.prototype.filter.call(parent.children, function (c) { return c.tagName === node.tagName; });
        if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
      }
      parts.unshift(part);
    }
    return parts.join(' > ');
  }
  function place(value) {
    var m = /^(.+?)(?::(\d+))?(?::(\d+))?$/.exec(value);
    if (!m) return null;
    return { file: m[1], line: m[2] ? Number(m[2]) : null };
  }
  function fiberOf(node) {
    for (var k in node) if (k.indexOf('__reactFiber$') === 0) return node[k];
    return null;
  }
  function sourceOf(el) {
    for (var node = el; node && node.nodeType === 1; node = node.parentElement) {
      var d = node.dataset || {};
      if (d.inspectorRelativePath) {
        var line = Number(d.inspectorLine);
        return { file: d.inspectorRelativePath, line: line ? line : null, how: 'data-inspector attributes' };
      }
      var keys = ['source', 'loc', 'sourceFile'];
      for (var i = 0; i < keys.length; i++) {
        if (d[keys[i]]) {
          var p = place(d[keys[i]]);
          if (p) return { file: p.file, line: p.line, how: 'data-' + keys[i] + ' attribute' };
        }
      }
      if (node.__svelte_meta && node.__svelte_meta.loc) {
        var loc = node.__svelte_meta.loc;
        return { file: loc.file, line: loc.line + 1, how: "Svelte's debug information" };
      }
      var vue = node.__vueParentComponent;
      if (vue && vue.type && vue.type.__file) {
        return { file: vue.type.__file, line: null, how: "Vue's debug information (the component's file)" };
      }
      for (var fiber = fiberOf(node); fiber; fiber = fiber.return) {
        if (fiber._debugSource) {
          return { file: fiber._debugSource.fileName, line: fiber._debugSource.lineNumber, how: "React's debug source" };
        }
        var stack = fiber._debugStack && fiber._debugStack.stack;
        if (typeof stack === 'string') {
          var lines = stack.split('\n');
          for (var j = 0; j < lines.length; j++) {
            var m = /(https?:\/\/[^\s)]+):(\d+):(\d+)/.exec(lines[j]);
            if (!m || /node_modules|react-dom|react\.development|chunk-/.test(m[1])) continue;
            var path = new URL(m[1]).pathname.replace(/^\/+/, '');
            return { file: path, line: Number(m[2]), how: "React's debug stack (the line may be approximate)" };
          }
        }
      }
    }
    return null;
  }
  function componentOf(el) {
    for (var node = el; node && node.nodeType === 1; node = node.parentElement) {
      for (var fiber = fiberOf(node); fiber; fiber = fiber.return) {
        if (typeof fiber.type === 'function' && (fiber.type.displayName || fiber.type.name)) {
          return fiber.type.displayName || fiber.type.name;
        }
      }
      var vue = node.__vueParentComponent;
      if (vue && vue.type && (vue.type.name || vue.type.__name)) return vue.type.name || vue.type.__name;
    }
    return null;
  }
  function describe(el) {
    var r = el.getBoundingClientRect();
    var s = getComputedStyle(el);
    var text = (el.innerText || el.textContent || '').trim().replace(/\s+/g, ' ');
    return {
      selector: cssPath(el), tag: el.tagName.toLowerCase(), id: el.id || null,
      classes: Array.prototype.slice.call(el.classList || [], 0, 8), text: text.slice(0, 300),
      html: el.outerHTML.slice(0, 1500), rect: { x: r.left, y: r.top, width: r.width, height: r.height },
      dpr: window.devicePixelRatio || 1, url: String(location.href), title: document.title,
      source: sourceOf(el), component: componentOf(el),
      styles: {
        color: s.color, background: s.backgroundColor,
        font: [s.fontWeight, s.fontSize, s.fontFamily].join(' '), padding: s.padding, margin: s.margin
      }
    };
  }
  function underPoint(x, y) {
    var el = document.elementFromPoint(x, y);
    return el === document.documentElement ? document.body : el;
  }
  function onMove(e) {
    var before = mouse;
    mouse = { x: e.clientX, y: e.clientY };
    if (!before || (Math.abs(mouse.x - before.x) < 3 && Math.abs(mouse.y - before.y) < 3)) {
      if (before) mouse = before;
      return;
    }
    var el = underPoint(e.clientX, e.clientY);
    if (el && el !== box && el !== tag) select(el);
  }
  function onClick(e) {
    e.preventDefault();
    e.stopPropagation();
    var el = underPoint(e.clientX, e.clientY) || current;
    if (!el || el === box || el === tag) return;
    stop();
    report(describe(el));
  }
  function onKey(e) {
    if (handleKey(e.key)) { e.preventDefault(); e.stopPropagation(); }
  }
  function sibling(el, step) {
    for (var s = step(el); s; s = step(s)) if (visible(s)) return s;
    return el;
  }
  function handleKey(key) {
    var el = current || document.body;
    if (key === 'ArrowUp') {
      select(el === document.body || el.parentElement === document.documentElement ? el : el.parentElement);
    } else if (key === 'ArrowDown') {
      var kids = el.children, next = el;
      for (var i = 0; i < kids.length; i++) if (visible(kids[i])) { next = kids[i]; break; }
      select(next);
    } else if (key === 'ArrowLeft') {
      select(sibling(el, function (n) { return n.previousElementSibling; }));
    } else if (key === 'ArrowRight') {
      select(sibling(el, function (n) { return n.nextElementSibling; }));
    } else if (key === 'Enter') {
      var chosen = current;
      stop();
      if (chosen) report(describe(chosen));
    } else if (key === 'Escape') {
      stop();
      report({ cancelled: true });
    } else {
      return false;
    }
    return true;
  }
  function stop() {
    active = false;
    hide();
    window.removeEventListener('mousemove', onMove, true);
    window.removeEventListener('click', onClick, true);
    window.removeEventListener('keydown', onKey, true);
    keepFollowing();
  }
  function follow() {
    following = 0;
    if (!marked || active) return;
    if (!marked.isConnected) { marked = null; hide(); return; }
    if (Date.now() >= flashingUntil) {
      var r = marked.getBoundingClientRect();
      var now = [r.left, r.top, r.width, r.height].join(',');
      if (now !== lastRect || !box || box.style.display === 'none') { lastRect = now; show(marked); }
    }
    following = requestAnimationFrame(follow);
  }
  function keepFollowing() {
    lastRect = '';
    if (marked && !active && !following) following = requestAnimationFrame(follow);
  }
  function query(text) {
    try { return document.querySelector(text); } catch (e) { return null; }
  }
  function words(el) {
    return String(el.innerText || el.value || '').trim().toLowerCase();
  }
  window.addEventListener('keydown', function (e) {
    if (active) return;
    var command = null;
    if ((e.ctrlKey && e.shiftKey && e.code === 'KeyP') || e.key === 'F1') command = 'palette';
    else if (e.ctrlKey && e.shiftKey && e.code === 'KeyE') command = 'point';
    else if (e.ctrlKey && e.shiftKey && e.code === 'Space') command = 'talk';
    if (!command) return;
    e.preventDefault();
    e.stopPropagation();
    report({ command: command });
  }, true);
  window.__morvik = {
    pick: function () {
      if (!active) {
        active = true;
        mouse = null;
        window.addEventListener('mousemove', onMove, true);
        window.addEventListener('click', onClick, true);
        window.addEventListener('keydown', onKey, true);
        select(startingPoint());
      }
      return true;
    },
    cancel: function () {
      if (!active) return;
      stop();
      report({ cancelled: true });
    },
    key: function (key) {
      if (!active) return false;
      handleKey(key);
      return true;
    },
    find: function (text) {
      var el = query(text);
      if (el) return el;
      var wanted = String(text).trim().toLowerCase();
      var all = document.querySelectorAll('a, button, input, select, textarea, label, [role], [onclick], summary, h1, h2, h3, p, span, li, div');
      for (var i = 0; i < all.length; i++) if (words(all[i]) === wanted) return all[i];
      for (var j = 0; j < all.length; j++) if (words(all[j]).indexOf(wanted) !== -1) return all[j];
      return null;
    },
    mark: function (selector) {
      marked = null;
      var el = selector === null ? null : query(selector);
      if (!el) { if (!active) hide(); return false; }
      marked = el;
      if (!active) show(el);
      keepFollowing();
      return true;
    },
    flash: function (el) {
      if (!el) return null;
      el.scrollIntoView({ block: 'center', inline: 'nearest' });
      show(el, '#5AA9F8');
      flashingUntil = Date.now() + 1200;
      setTimeout(function () { if (!active) hide(); keepFollowing(); }, 1200);
      var r = el.getBoundingClientRect();
      return {
        x: r.left + r.width / 2, y: r.top + r.height / 2, name: name(el),
        text: String(el.innerText || el.value || '').trim().slice(0, 120)
      };
    }
  };
})();
)JS";

}  // namespace morvik::ide
