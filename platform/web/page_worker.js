// The page's service worker: the page keeps working offline after one visit.
//
// Every request of the page's own folder goes to the network first, and what comes back is kept;
// only when the network fails is the kept copy used. Online the page is therefore always the
// one on the server, never a mix of an old script with a new program; offline it is the last one
// seen. On its first visit, which the worker does not yet serve, the page itself keeps what it
// has loaded in the same cache.
"use strict";

const CACHE = "statcalc-page";

self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

function sameFolder(url) {
  return url.origin === self.location.origin &&
         url.pathname.startsWith(new URL("./", self.location).pathname);
}

async function keep(request, response) {
  if (!response.ok || response.type !== "basic") return;
  const cache = await caches.open(CACHE);
  await cache.put(request, response);
}

async function fromNetworkFirst(request) {
  try {
    const response = await fetch(request);
    keep(request, response.clone()).catch(() => {});
    return response;
  } catch (error) {
    const kept = await caches.match(request, { ignoreSearch: true });
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || !sameFolder(new URL(request.url))) return;
  event.respondWith(fromNetworkFirst(request));
});
