// The page's service worker: it keeps the page and its program, so that
// after the first visit the page loads and does its work with no network.
//
// The files are kept in a cache named for this build of the page (the
// build writes its files' list and a digest of their bytes below), taken
// whole when the worker is installed; a new build is a new worker with a
// cache of its own, and the old cache goes when it takes over. The page's
// own files are answered from the cache first: they change only with the
// worker.
const version = '@GLIMRO_PAGE_VERSION@';
const files = [@GLIMRO_PAGE_FILES@];
const cacheName = `glimro-page-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(cacheName);
      await cache.addAll(['./', ...files]);
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith('glimro-page-') && name !== cacheName) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      return (await cache.match(request, { ignoreSearch: true })) ?? fetch(request);
    })(),
  );
});
