// Session and sign-in, for the page's root.

export type { AuthSession, SessionState, SessionStatus } from './session-state'
export { useSession } from './use-session'
export { endSession } from './end-session'
export { sendCode, verifyCode } from './sign-in-code'
export { handleAuthLink } from './auth-link'
export { listenAuthLinks, type AuthLinkResult } from './listen-auth-links'
export { authClient } from './auth-client'
export { tokenStorage } from './token-storage'
export { friendlyAuthError } from './friendly-auth-error'
export { siteHost } from './site-host'
export { Gate, type GateProps } from './gate'
export { SignInForm, type SignInFormProps } from './sign-in-form'
