// Verifying the ledger hashes every entry again, which takes seconds on years of books: while it
// runs, the server tells how far it has got, and the screen shows it instead of a bare spinner.

import { get } from './api.js';
import { mount } from './dom.js';
import { integer } from './format.js';
import { loading } from './ui.js';

const POLL_MS = 400;

// Runs task (the request that verifies) and, until it answers, shows the progress in host.
export async function withVerificationProgress(host, task, signal) {
  let finished = false;
  const poll = async () => {
    while (!finished) {
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
      if (finished) return;
      try {
        const p = await get('/api/integrity/progress', null, { signal });
        if (!finished && p.running && p.total > 0) {
          mount(host, loading(`Verifying the ledger… ${integer(p.checked)} of ${integer(p.total)} entries checked`));
        }
      } catch {
        return; // progress is a courtesy; the verification's own answer still comes
      }
    }
  };
  poll();
  try {
    return await task();
  } finally {
    finished = true;
  }
}
