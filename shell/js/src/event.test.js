import { listen, once, emit } from './index.js';
import { installFakeHost } from '../test/fakeHost.js';

describe('events', () => {
  let host;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  it('registers a listener for any window and hands it the EventMessage', async () => {
    const got = [];
    await listen('backend:lvchanged', (e) => got.push(e));
    const [req] = host.requests('Event', 'listen');
    expect(req.message).toEqual({
      cmd: 'listen',
      event: 'backend:lvchanged',
      windowLabel: null,
      handler: expect.any(Number),
    });
    host.emitEvent('backend:lvchanged', { filepath: '/p/a.jpg' }, 'main');
    host.emitEvent('backend:other', 1, 'main');
    expect(got).toEqual([
      { event: 'backend:lvchanged', windowLabel: 'main', payload: { filepath: '/p/a.jpg' }, id: req.message.handler },
    ]);
  });

  it('unlisten stops the handler and tells the shell', async () => {
    const got = [];
    const unlisten = await listen('backend:nextlv', (e) => got.push(e.payload));
    host.emitEvent('backend:nextlv', null);
    await unlisten();
    host.emitEvent('backend:nextlv', null);
    expect(got).toEqual([null]);
    const [req] = host.requests('Event', 'unlisten');
    expect(req.message).toEqual({
      cmd: 'unlisten',
      event: 'backend:nextlv',
      eventId: host.requests('Event', 'listen')[0].message.handler,
    });
  });

  it('a target listener hears only that window', async () => {
    const got = [];
    await listen('ping', (e) => got.push(e.windowLabel), { target: 'site' });
    host.emitEvent('ping', 1, 'main');
    host.emitEvent('ping', 2, 'site');
    expect(got).toEqual(['site']);
  });

  it('once hears the first event only', async () => {
    const got = [];
    await once('ping', (e) => got.push(e.payload));
    host.emitEvent('ping', 1);
    host.emitEvent('ping', 2);
    await host.settle();
    expect(got).toEqual([1]);
    expect(host.requests('Event', 'unlisten')).toHaveLength(1);
  });

  it('emit sends the event from the calling window', async () => {
    const got = [];
    await listen('hello', (e) => got.push(e));
    await emit('hello', { a: 1 });
    expect(host.requests('Event', 'emit')[0].message).toEqual({
      cmd: 'emit',
      event: 'hello',
      windowLabel: null,
      payload: { a: 1 },
    });
    expect(got[0]).toMatchObject({ event: 'hello', windowLabel: 'main', payload: { a: 1 } });
  });

  it('a refused listen leaves no page function behind', async () => {
    host.uninstall();
    host = installFakeHost({ handlers: { 'Event.listen': () => { throw 'refused'; } } });
    const before = Object.getOwnPropertyNames(window).filter((k) => /^_\d+$/.test(k)).length;
    await expect(listen('x', () => {})).rejects.toBe('refused');
    expect(Object.getOwnPropertyNames(window).filter((k) => /^_\d+$/.test(k)).length).toBe(before);
  });
});
