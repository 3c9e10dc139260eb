// Tender values as short English currency text, without cents: the cards have
// room for "€1,250,000", not for "€1,250,000.00".

const DEFAULT_CURRENCY = 'EUR'

export function formatMoney(amount: number | null | undefined, currency?: string | null): string {
  if (amount === null || amount === undefined || amount === 0 || Number.isNaN(amount)) return ''
  const code = currency ? currency : DEFAULT_CURRENCY
  try {
    return new Intl.NumberFormat('en', {
      style: 'currency',
      currency: code,
      minimumFractionDigits: 0,
      maximumFractionDigits: 0,
    }).format(amount)
  } catch {
    // A code the formatter refuses is still worth showing as sent.
    return `${new Intl.NumberFormat('en').format(amount)} ${code}`.trim()
  }
}
