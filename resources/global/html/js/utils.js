// Small helpers shared by the page's scripts.

// Gives every element of the class the width of the widest of them.
function resizeToMaxWidth(className) {
  var widest = 0;
  var elements = $('.' + className);
  elements.css('width', '');
  elements.each(function () { widest = Math.max(widest, $(this).outerWidth()); });
  if (widest > 0) elements.css('width', widest + 'px');
}

// Missing texts count as empty.
function asText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// Text for an HTML attribute or element without markup.
function escapeHtml(text) {
  return asText(text).replace(/[&<>"']/g, function (c) {
    return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
  });
}

function parseJsonObject(text) {
  if (text === undefined || text === null || text === '') return null;
  if (typeof text === 'object') return text;
  try {
    var value = JSON.parse(String(text));
    return value && typeof value === 'object' ? value : null;
  } catch (e) {
    return null;
  }
}

// Markup from outside the program (news, slides) made inert: it is parsed
// in a document without scripts, and only plain elements and attributes of
// an allow-list are kept. Links keep http, https and mailto addresses only;
// the page's own click handler opens them, so no markup can reach the
// launcher's commands.
var Sanitizer = (function () {
  var allowedTags = {
    A: 1, ABBR: 1, B: 1, BLOCKQUOTE: 1, BR: 1, CAPTION: 1, CENTER: 1, CITE: 1, CODE: 1, DD: 1, DIV: 1, DL: 1, DT: 1,
    EM: 1, FIGCAPTION: 1, FIGURE: 1, FONT: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, HR: 1, I: 1, IMG: 1, LI: 1,
    OL: 1, P: 1, PRE: 1, S: 1, SECTION: 1, SMALL: 1, SPAN: 1, STRONG: 1, SUB: 1, SUP: 1, TABLE: 1, TBODY: 1, TD: 1,
    TFOOT: 1, TH: 1, THEAD: 1, TIME: 1, TR: 1, U: 1, UL: 1, ARTICLE: 1, HEADER: 1, FOOTER: 1, NAV: 1, LABEL: 1
  };
  // Removed with everything inside them.
  var droppedTags = {SCRIPT: 1, STYLE: 1, IFRAME: 1, FRAME: 1, FRAMESET: 1, OBJECT: 1, EMBED: 1, APPLET: 1, FORM: 1,
    INPUT: 1, BUTTON: 1, SELECT: 1, TEXTAREA: 1, LINK: 1, META: 1, BASE: 1, NOSCRIPT: 1, TEMPLATE: 1, SVG: 1,
    MATH: 1, AUDIO: 1, VIDEO: 1, SOURCE: 1, TRACK: 1, PORTAL: 1, DIALOG: 1};
  var allowedAttributes = {'class': 1, id: 1, title: 1, alt: 1, width: 1, height: 1, colspan: 1, rowspan: 1,
    align: 1, valign: 1, dir: 1, lang: 1, datetime: 1, href: 1, src: 1, style: 1, color: 1, size: 1};

  // Pictures of files on this computer only for the slides installed with
  // the game, never for content from the network.
  var localImages = false;

  function safeUrl(value, forImage) {
    var url = asText(value).replace(/[\u0000-\u0020]/g, '');
    if (/^https?:/i.test(url)) return true;
    if (!forImage && /^mailto:/i.test(url)) return true;
    if (forImage && localImages && /^file:/i.test(url)) return true;
    if (!forImage && url.charAt(0) === '#') return true;
    return false;
  }

  // Styles may place and colour things; they may not load or run anything
  // except images from the addresses allowed above.
  function safeStyle(value) {
    var style = asText(value);
    if (/expression\s*\(|javascript:|behavior\s*:|-moz-binding|@import|\\/i.test(style)) return false;
    var urls = style.match(/url\s*\(([^)]*)\)/gi) || [];
    for (var i = 0; i < urls.length; ++i) {
      var inner = urls[i].replace(/^url\s*\(\s*['"]?/i, '').replace(/['"]?\s*\)$/, '');
      if (!safeUrl(inner, true)) return false;
    }
    return true;
  }

  function clean(node) {
    var child = node.firstChild;
    while (child) {
      var next = child.nextSibling;
      if (child.nodeType === 1) {
        var tag = child.tagName.toUpperCase();
        if (droppedTags[tag]) {
          node.removeChild(child);
        } else if (!allowedTags[tag]) {
          // Unknown wrappers go; what they hold stays.
          clean(child);
          while (child.firstChild) node.insertBefore(child.firstChild, child);
          node.removeChild(child);
        } else {
          for (var i = child.attributes.length - 1; i >= 0; --i) {
            var name = child.attributes[i].name.toLowerCase();
            var value = child.attributes[i].value;
            var keep = allowedAttributes[name] === 1;
            if (keep && name === 'href') keep = tag === 'A' && safeUrl(value, false);
            if (keep && name === 'src') keep = tag === 'IMG' && safeUrl(value, true);
            if (keep && name === 'style') keep = safeStyle(value);
            if (!keep) child.removeAttribute(child.attributes[i].name);
          }
          clean(child);
        }
      } else if (child.nodeType !== 3) {
        node.removeChild(child);
      }
      child = next;
    }
  }

  return {
    // A fragment of the page's document holding the cleaned markup.
    fragment: function (html, allowLocalImages) {
      localImages = allowLocalImages === true;
      var parsed = new DOMParser().parseFromString('<!DOCTYPE html><html><body>' + asText(html) + '</body></html>',
                                                   'text/html');
      clean(parsed.body);
      var fragment = document.createDocumentFragment();
      while (parsed.body.firstChild) fragment.appendChild(document.adoptNode(parsed.body.firstChild));
      return fragment;
    }
  };
})();
