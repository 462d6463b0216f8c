import { describe, expect, it } from 'vitest';
import {
  TEF_ENDPOINT_CREDENTIALS,
  TEF_ENDPOINT_EMPTY,
  TEF_ENDPOINT_INVALID,
  TEF_ENDPOINT_NOT_BASE,
  TEF_ENDPOINT_NOT_HTTP,
  TEF_ENDPOINT_NOT_LOCAL,
  checkTefEndpoint,
} from './checkTefEndpoint';

describe('checkTefEndpoint', () => {
  it.each([
    ['blanks and a trailing slash', '  http://127.0.0.1:9090/  ', 'http://127.0.0.1:9090'],
    ['upper-case host', 'http://LOCALHOST:8080', 'http://localhost:8080'],
    ['IPv6 loopback', 'http://[::1]:9090/', 'http://[::1]:9090'],
    ['IPv4 in hexadecimal form', 'http://0x7f.0.0.1:9090', 'http://127.0.0.1:9090'],
    ['default port is dropped', 'HTTP://127.0.0.1:80/', 'http://127.0.0.1'],
    ['a base path is kept, every trailing slash removed', 'http://127.0.0.1:9090/tef//', 'http://127.0.0.1:9090/tef'],
  ])('accepts %s', (_case, text, normalised) => {
    expect(checkTefEndpoint(text)).toBe(normalised);
  });

  it.each([
    ['empty', '', TEF_ENDPOINT_EMPTY],
    ['only blanks', '   ', TEF_ENDPOINT_EMPTY],
    ['no scheme', '127.0.0.1:9090', TEF_ENDPOINT_INVALID],
    ['no host', 'http://', TEF_ENDPOINT_INVALID],
    ['https', 'https://127.0.0.1:9090', TEF_ENDPOINT_NOT_HTTP],
    ['host taken as scheme', 'localhost:9090', TEF_ENDPOINT_NOT_HTTP],
    ['another computer', 'http://192.168.0.10:9090', TEF_ENDPOINT_NOT_LOCAL],
    ['a look-alike loopback', 'http://127.0.0.2:9090', TEF_ENDPOINT_NOT_LOCAL],
    ['a local-looking name', 'http://localhost.example:9090', TEF_ENDPOINT_NOT_LOCAL],
    ['user and password', 'http://tef:segredo@127.0.0.1:9090', TEF_ENDPOINT_CREDENTIALS],
    ['an empty query', 'http://127.0.0.1:9090?', TEF_ENDPOINT_NOT_BASE],
    ['an empty fragment', 'http://127.0.0.1:9090/#', TEF_ENDPOINT_NOT_BASE],
    ['a query', 'http://127.0.0.1:9090/?loja=1', TEF_ENDPOINT_NOT_BASE],
    ['port zero', 'http://127.0.0.1:0', TEF_ENDPOINT_NOT_BASE],
    // the first failing check wins
    ['https with every other fault', 'https://u:p@127.0.0.1:0/?x#y', TEF_ENDPOINT_NOT_HTTP],
    ['credentials on another computer', 'http://u:p@10.0.0.5:9090', TEF_ENDPOINT_NOT_LOCAL],
    ['credentials and port zero', 'http://u:p@localhost:0', TEF_ENDPOINT_CREDENTIALS],
  ])('refuses %s', (_case, text, message) => {
    expect(() => checkTefEndpoint(text)).toThrow(new Error(message));
  });
});
