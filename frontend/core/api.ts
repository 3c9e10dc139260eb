// The page's one API client. The session changes under it (sign-in, refresh,
// sign-out, another account), so it asks whichever token getter is installed
// at each request, for the user the request is made for.

import { createApiClient, type AccessTokenGetter, type ApiClient } from './api-client'
import { siteOrigin } from './settings'

let accessTokenGetter: AccessTokenGetter = async () => null

export function setAccessTokenGetter(getter: AccessTokenGetter): void {
  accessTokenGetter = getter
}

export const apiClient: ApiClient = createApiClient(siteOrigin, (user, refused) => accessTokenGetter(user, refused))
