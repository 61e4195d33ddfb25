// Element building. Every piece of data reaches the page as a text node or an
// attribute value, never as HTML, so names and notes typed by users cannot
// inject markup.

const BOOLEAN_PROPS = new Set(['disabled', 'checked', 'selected', 'hidden', 'required', 'readOnly', 'multiple', 'open']);
const VALUE_PROPS = new Set([
  'value',
  'type',
  'min',
  'max',
  'step',
  'placeholder',
  'name',
  'id',
  'href',
  'src',
  'alt',
  'title',
  'for',
  'tabIndex',
  'colSpan',
  'rowSpan',
  'autocomplete',
  'accept',
  'pattern',
  'maxLength',
  'inputMode',
  'role',
]);

/**
 * h('button', { class: 'btn', onclick: fn }, 'Save') builds an element.
 * Children may be strings, numbers, nodes, arrays of them, or null/false (skipped).
 */
export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  if (props) {
    for (const [key, value] of Object.entries(props)) {
      if (value === undefined || value === null || (value === false && !BOOLEAN_PROPS.has(key))) continue;
      if (key === 'class') el.className = Array.isArray(value) ? value.filter(Boolean).join(' ') : value;
      else if (key === 'style' && typeof value === 'object') {
        for (const [name, v] of Object.entries(value)) {
          if (name.startsWith('--')) el.style.setProperty(name, v);
          else el.style[name] = v;
        }
      } else if (key === 'dataset') Object.assign(el.dataset, value);
      else if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
      else if (BOOLEAN_PROPS.has(key)) el[key] = Boolean(value);
      else if (key === 'for') el.htmlFor = value;
      else if (VALUE_PROPS.has(key) && key in el) el[key] = value;
      else el.setAttribute(key, String(value));
    }
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false || child === true) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

/** Replaces all children of el. */
export function mount(el, ...children) {
  el.replaceChildren();
  return append(el, children);
}

export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));

let uid = 0;
/** A page-unique id for label/control pairs. */
export const nextId = (stem = 'f') => `${stem}-${++uid}`;

/** SVG element with attributes (used by the chart). */
export function svg(tag, attrs, ...children) {
  const el = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value !== undefined && value !== null) el.setAttribute(key, String(value));
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}
