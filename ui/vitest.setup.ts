// Unit tests run beside the native build and the browser flows on a two-core machine: a finder that waits
// for the screen gets five seconds rather than one, so a loaded machine does not read as a fault.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });
