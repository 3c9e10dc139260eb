// Tender values as short English currency text, without cents: the cards have
// room for "€1,250,000", not for "€1,250,000.00".

const DEFAULT_CURRENCY = 'EUR'

// Making a formatter costs far more than formatting with one, and a state of
// thousands of finds uses a handful of currencies: one formatter each, made
// on first use. A code the platform refuses is remembered as null.
const formatters = new Map<string, Intl.NumberFormat | null>()
let plainFormatter: Intl.NumberFormat | undefined

function currencyFormatter(code: string): Intl.NumberFormat | null {
  let formatter = formatters.get(code)
  if (formatter === undefined) {
    try {
      formatter = new Intl.NumberFormat('en', {
        style: 'currency',
        currency: code,
        minimumFractionDigits: 0,
        maximumFractionDigits: 0,
      })
    } catch {
      formatter = null
    }
    formatters.set(code, formatter)
  }
  return formatter
}

export function formatMoney(amount: number | null | undefined, currency?: string | null): string {
  if (amount === null || amount === undefined || amount === 0 || Number.isNaN(amount)) return ''
  const code = currency ? currency : DEFAULT_CURRENCY
  const formatter = currencyFormatter(code)
  if (formatter) return formatter.format(amount)
  // A code the formatter refuses is still worth showing as sent.
  plainFormatter ??= new Intl.NumberFormat('en')
  return `${plainFormatter.format(amount)} ${code}`.trim()
}
