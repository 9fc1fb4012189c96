// xterm.js sizes and colours its screen with style elements whose text it
// writes itself. The page's Content-Security-Policy refuses inline styles,
// so each style element made on the page carries its text into a style
// sheet constructed for it and adopted by the document instead (which the
// policy allows), and stays empty itself: the policy lets in a style
// element only when it is empty (the digest of no text at all), so that its
// sheet can still be changed rule by rule. The page has no style element of
// its own: everything of it is in style.css.
function adopt(document, element) {
  const sheet = new document.defaultView.CSSStyleSheet();
  let text = '';
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  Object.defineProperty(element, 'textContent', {
    configurable: true,
    get: () => text,
    set(value) {
      text = String(value ?? '');
      sheet.replaceSync(text);
    },
  });
  element.remove = function () {
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet);
    Element.prototype.remove.call(this);
  };
}

const create = Document.prototype.createElement;
Document.prototype.createElement = function (name, options) {
  const element = create.call(this, name, options);
  if (String(name).toLowerCase() === 'style') adopt(this, element);
  return element;
};
