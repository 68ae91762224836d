import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VANTREL__;
  window.localStorage.clear();
  document.documentElement.removeAttribute('style');
});
