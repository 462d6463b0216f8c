// Whether the component is still mounted, for work that finishes after an await (a login that succeeded
// may have taken the form off the screen).
import { useEffect, useRef, type MutableRefObject, type RefObject } from 'react';

export function useMounted(): MutableRefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

// After a refused login the operator retypes the password straight away, in an empty field.
export function emptyAndFocus(field: RefObject<HTMLInputElement | null>): void {
  if (!field.current) return;
  field.current.value = '';
  field.current.focus();
}
