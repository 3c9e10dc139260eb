// The page's start: error hooks first, so that everything after is logged.

import './core/theme.css'
import './core/base.css'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './app'
import { installErrorHooks } from './core/log'

export function bootstrap(): void {
  installErrorHooks()
  const container = document.getElementById('root')
  if (!container) return
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  )
}

bootstrap()
