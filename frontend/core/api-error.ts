// The error of a request to the maker's API that got an answer the page cannot
// use, or could not be made for want of a session.

export class ApiError extends Error {
  readonly status: number
  // The parsed body of the failed response (null when it had none). Absent on
  // the errors the client raises itself, which have no response to show.
  declare readonly body?: unknown

  constructor(status: number, message: string, ...body: [] | [unknown]) {
    super(message)
    this.name = 'ApiError'
    this.status = status
    if (body.length > 0) Object.defineProperty(this, 'body', { value: body[0], enumerable: true })
  }
}

export function isApiError(error: unknown): error is ApiError {
  return error instanceof ApiError
}
