import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// jsdom has no layout: the charts' responsive box needs a ResizeObserver that never reports.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}
// A sparkline's box has the size the style sheet gives it, so that the chart is drawn.
const plainRect = Element.prototype.getBoundingClientRect;
Element.prototype.getBoundingClientRect = function (this: Element) {
  if (this.closest('.spark')) return DOMRect.fromRect({ width: 200, height: 42 });
  return plainRect.call(this);
};

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VANTREL__;
  window.localStorage.clear();
  document.documentElement.removeAttribute('style');
});
