// What the editor reads before it draws the document.

import { get } from '../../api.js';
import { statesOrNone } from '../../states.js';
import { gstRatesOrNone } from '../../gstrates.js';

/**
 * The settings, the saved customer the address names or the document is linked to, the inventory,
 * the document itself (null for a new one), the states and the GST rates. Only the settings or the
 * document failing stops the editor; the rest is done without.
 */
export async function openDocument({ parts, query, settings, signal }) {
  const isNew = parts[0] === 'new';
  let [cfg, customers, inventory, doc, stateList, rateTable] = await Promise.all([
    settings(),
    // Saved customers are looked up as a name is typed; only the one asked for is read now.
    query.get('customer')
      ? get('/api/customers', { id: query.get('customer') }, { signal })
          .then((r) => r.customers)
          .catch(() => [])
      : Promise.resolve([]),
    get('/api/inventory', null, { signal })
      .then((r) => r.inventory)
      .catch(() => []),
    isNew ? Promise.resolve(null) : get(`/api/documents/${encodeURIComponent(parts[0])}`, null, { signal }).then((r) => r.document),
    statesOrNone(),
    gstRatesOrNone(),
  ]);
  if (doc?.customer_id != null && !customers.some((c) => c.id === doc.customer_id)) {
    customers = customers.concat(
      await get('/api/customers', { id: doc.customer_id }, { signal })
        .then((r) => r.customers)
        .catch(() => []),
    );
  }
  return { cfg, customers, inventory, doc, stateList, rateTable };
}
