// Loads command data for a view: once when the view is shown and again whenever one of the
// dependencies changes. Old data stays beside a reload and beside its failure.
import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { errorText } from './bridge';

export interface CommandData<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
  reload: () => Promise<void>;
  setData: (value: T | null) => void;
}

export function useCommandData<T>(
  load: () => Promise<T>,
  deps: DependencyList = [],
): CommandData<T> {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const loadRef = useRef(load);
  loadRef.current = load;
  // Only the newest load may set the state: a slower earlier answer (for a selection the user
  // has already left) is dropped instead of overwriting the newer one.
  const latest = useRef(0);

  const reload = useCallback((): Promise<void> => {
    const ticket = ++latest.current;
    setLoading(true);
    setError(null);
    let pending: Promise<T>;
    try {
      pending = Promise.resolve(loadRef.current());
    } catch (e) {
      pending = Promise.reject(e);
    }
    return pending.then(
      (value) => {
        if (ticket !== latest.current) return;
        setData(value);
        setLoading(false);
      },
      (e) => {
        if (ticket !== latest.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, deps);

  useEffect(() => {
    void reload();
  }, [reload]);

  return { data, error, loading, reload, setData };
}
