// Router behaviour of the next major version, chosen now; neither flag changes these routes.
export const ROUTER_FUTURE = Object.freeze({ v7_startTransition: true, v7_relativeSplatPath: true });
