import { useId } from "react";
import "./Switch.css";

export function Switch({
  label,
  description,
  checked,
  onChange,
  disabled = false,
}: {
  label: string;
  description?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="tv-switch">
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={`${id}-label`}
        aria-describedby={description ? `${id}-description` : undefined}
        disabled={disabled}
        className="tv-switch__track"
        onClick={() => onChange(!checked)}
      >
        <span className="tv-switch__thumb" />
      </button>
      <div>
        <span id={`${id}-label`} className="tv-switch__label">
          {label}
        </span>
        {description && (
          <p id={`${id}-description`} className="tv-switch__description">
            {description}
          </p>
        )}
      </div>
    </div>
  );
}
