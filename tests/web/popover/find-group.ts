// A find card's group for tests and test pages: the one event `id`, with the
// plainest fields (no buyer, country, value, reasons or deadline; fit 50,
// fresh, two hours old) unless `fields` gives others.

import type { FindGroup } from '../../../frontend/core/view-model'

export function findGroup(id: string, fields: Partial<FindGroup> = {}): FindGroup {
  return {
    id,
    ids: [id],
    meta: '',
    ago: '2h ago',
    title: '',
    country: null,
    countryName: '',
    flag: '',
    value: '',
    fit: 50,
    why: [],
    fresh: true,
    url: `https://zolva.example/t/${id}`,
    deadline: null,
    ...fields,
  }
}
